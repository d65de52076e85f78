#!/bin/bash
# The night's update of many databases as a Slurm job array: one array task
# per shard, SLURM_ARRAY_TASK_ID giving --shard.
#
#   sbatch deploy/slurm/dbupdate-array.sbatch
#
# Needs: dbupdate installed on every node (cmake --install build --component
# dbupdate --prefix /opt/qev, and the ODBC driver), the targets file and each
# target's password file on every node (owner-only files of the job's user,
# named by password-file = in the targets file; never in this script, its
# environment or the job's), and OUTPUT_DIR on the file system the nodes
# share. Each shard writes to OUTPUT_DIR/shard-<I>; read the night with
#   dbupdate summary --html report.html "$OUTPUT_DIR"/shard-*
#
#SBATCH --job-name=dbupdate-night
#SBATCH --array=0-3
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=2
#SBATCH --time=06:00:00
#SBATCH --export=NONE
#SBATCH --output=dbupdate-night-%A_%a.out
set -euo pipefail
umask 077

# The shard from the task's place in the array, whatever its first index.
shards=${SLURM_ARRAY_TASK_COUNT:?run as a job array: sbatch --array=0-3 this script}
shard=$((SLURM_ARRAY_TASK_ID - ${SLURM_ARRAY_TASK_MIN:-0} + 1))
# The job's own environment must not carry a password to dbupdate.
unset DBUPDATE_PASSWORD

exec "${DBUPDATE:-/opt/qev/bin/dbupdate}" run --targets "${TARGETS_FILE:-/etc/qev/kanzleien.conf}" \
  --jobs "${SLURM_CPUS_PER_TASK:-2}" --shard "$shard/$shards" \
  --output "${OUTPUT_DIR:-/shared/qev/runs}/shard-$shard"
