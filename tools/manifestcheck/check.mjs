// The Kubernetes recipe's manifests checked: each document against the API's
// schema (types, required fields, enumerations: kubernetes-models), and the
// rules the recipe lives by (an Indexed Job whose index gives --shard, as many
// shards as completions, each shard once, no password anywhere in it).
//
//   node check.mjs FILE...            one line per problem; exit 1 when any
//   node check.mjs --recipe FILE      the Job's shell script, its environment
//                                     and its shard count as JSON (for a test
//                                     that runs the shards as the pods would)
import { readFileSync } from "node:fs";
import { parseAllDocuments } from "yaml";
import { ConfigMap, PersistentVolumeClaim } from "kubernetes-models/v1";
import { Job } from "kubernetes-models/batch/v1";

const models = { "v1/ConfigMap": ConfigMap, "v1/PersistentVolumeClaim": PersistentVolumeClaim, "batch/v1/Job": Job };

// Kubernetes' own readers take YAML 1.1 (0440 is octal there).
function documents(file) {
  return parseAllDocuments(readFileSync(file, "utf8"), { version: "1.1" }).map((d) => {
    if (d.errors.length) throw new Error(`${file}: ${d.errors[0].message}`);
    return d.toJS();
  });
}

// A password named where only a variable's or a file's name belongs.
const secretName = /pass|pwd|secret|token|credential/i;
const passwordInConnection = /(^|;)\s*(pwd|password)\s*=/im;

function jobRules(job, problems) {
  const spec = job.spec ?? {};
  const pod = spec.template?.spec ?? {};
  const need = (ok, text) => ok || problems.push(`Job ${job.metadata?.name}: ${text}`);
  need(spec.completionMode === "Indexed", "completionMode must be Indexed: JOB_COMPLETION_INDEX gives --shard");
  need(Number.isInteger(spec.completions) && spec.completions >= 1, "completions must be the number of shards");
  need(spec.backoffLimitPerIndex === 0, "backoffLimitPerIndex must be 0: each shard once, the others go on");
  need(pod.restartPolicy === "Never", "restartPolicy must be Never: a shard is not restarted in place");
  need(pod.securityContext?.runAsNonRoot === true, "the pod must run as a user (runAsNonRoot), not as root");
  const containers = pod.containers ?? [];
  need(containers.length === 1, "one container runs dbupdate");
  const main = containers[0] ?? {};
  const script = [...(main.command ?? []), ...(main.args ?? [])].join(" ");
  need(/--shard "\$\(\(JOB_COMPLETION_INDEX \+ 1\)\)\/\$SHARDS"/.test(script),
       'the container runs dbupdate with --shard "$((JOB_COMPLETION_INDEX + 1))/$SHARDS"');
  const shards = (main.env ?? []).find((e) => e.name === "SHARDS");
  need(shards && shards.value === String(spec.completions), "SHARDS must equal completions");
  const secretVolumes = new Set((pod.volumes ?? []).filter((v) => v.secret).map((v) => v.name));
  for (const c of [...containers, ...(pod.initContainers ?? [])]) {
    for (const e of c.env ?? []) {
      need(!secretName.test(e.name), `container ${c.name}: no password in the environment (${e.name})`);
      need(!e.valueFrom?.secretKeyRef, `container ${c.name}: a Secret reaches the pod as a file, not as ${e.name}`);
    }
    for (const from of c.envFrom ?? [])
      need(!from.secretRef, `container ${c.name}: a Secret reaches the pod as a file, not through envFrom`);
  }
  for (const m of main.volumeMounts ?? [])
    need(!secretVolumes.has(m.name), `the Secret's volume ${m.name} is mounted into the init container only`);
  for (const v of pod.volumes ?? []) {
    if (v.secret) need(((v.secret.defaultMode ?? 0o644) & 0o007) === 0, "the Secret's files are not for others");
    if (v.name === "passwords") need(v.emptyDir?.medium === "Memory", "the passwords' copy stays in memory");
  }
}

function check(file) {
  const problems = [];
  const docs = documents(file).filter((d) => d !== null);
  for (const doc of docs) {
    const key = `${doc.apiVersion}/${doc.kind}`;
    if (doc.kind === "Secret") {
      problems.push("a Secret is made from owner-only files (kubectl create secret), never written into a manifest");
      continue;
    }
    const Model = models[key];
    if (!Model) {
      problems.push(`${key}: not a kind of this recipe`);
      continue;
    }
    try {
      new Model(doc).validate();
    } catch (e) {
      problems.push(`${key} ${doc.metadata?.name}: ${e.message}`);
    }
    if (doc.kind === "Job") jobRules(doc, problems);
    if (doc.kind === "ConfigMap")
      for (const [name, text] of Object.entries(doc.data ?? {}))
        if (passwordInConnection.test(text) || /^\s*(password|pwd|secret)\s*=/im.test(text))
          problems.push(`ConfigMap ${doc.metadata?.name}: ${name} holds a password`);
  }
  if (!docs.some((d) => d.kind === "Job")) problems.push("no Job");
  return { docs, problems };
}

const args = process.argv.slice(2);
if (args[0] === "--recipe") {
  const job = documents(args[1]).find((d) => d?.kind === "Job");
  const main = job.spec.template.spec.containers[0];
  const env = Object.fromEntries((main.env ?? []).map((e) => [e.name, e.value]));
  const script = main.command[0] === "/bin/sh" && main.command[1] === "-c" ? main.args.join(" ") : null;
  process.stdout.write(JSON.stringify({ script, env, shards: job.spec.completions }) + "\n");
} else {
  let failed = false;
  for (const file of args) {
    const { docs, problems } = check(file);
    for (const p of problems) console.log(`${file}: ${p}`);
    if (problems.length) failed = true;
    else console.log(`${file}: ${docs.length} documents, valid`);
  }
  process.exit(failed || args.length === 0 ? 1 : 0);
}
