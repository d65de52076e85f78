#include "framework/component/BackupCheck.h"


#include <cstdio>
#include <iostream>

#include "automation/ComError.h"
#include "automation/VariantArray.h"
#include "framework/ExitCodes.h"
#include "framework/component/Interruption.h"
#include "platform/Terminal.h"
#include "suite/SqlServerText.h"

namespace framework {

using automation::Variant;

namespace {

std::string dateText(const Variant& value) {
  if (value.type() != automation::VarType::Date) return value.isNull() || value.isEmpty() ? "" : value.toString();
  const automation::DateParts p = automation::splitOleDate(value.toDate());
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return buf;
}

std::string ageText(std::int32_t minutes) {
  if (minutes < 120) return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
  const std::int32_t hours = minutes / 60;
  if (hours < 48) return std::to_string(hours) + " hours";
  return std::to_string(hours / 24) + " days";
}

std::string hoursText(std::int32_t hours) { return std::to_string(hours) + (hours == 1 ? " hour" : " hours"); }

// The operator's answer on the terminal; none where standard input or error is none.
std::optional<bool> askOnTerminal(const std::string& question) {
  if (!platform::isTerminal(platform::kStandardInput) || !platform::isTerminal(platform::kStandardError))
    return std::nullopt;
  std::cerr << question << " [y/N] " << std::flush;
  const auto answer = platform::readLineUnlessStopped([] { return Interruption::pending() != 0; });
  if (!answer) {
    std::cerr << "\n";
    return false;
  }
  return *answer == "y" || *answer == "Y" || *answer == "yes" || *answer == "Yes" || *answer == "YES";
}

}  // namespace

NewestBackup readNewestBackup(host::DBUSession& session) {
  NewestBackup backup;
  Variant rows;
  try {
    rows = session.GetRows(suite::sqlserver::newestFullBackupQuery());
  } catch (const automation::ComError& e) {
    backup.state = NewestBackup::State::Unreadable;
    backup.why = "the server answered: " + e.description();
    return backup;
  }
  if (!rows.isArray() || rows.array().dimensions() != 2 || rows.array().count(2) == 0) return backup;
  const auto& a = rows.array();
  const Variant readable = a.at(0, 0);
  if (!readable.isNumeric() || readable.toLong() != 1) {
    backup.state = NewestBackup::State::Unreadable;
    backup.why = std::string("this login lacks the right to read it (") + kBackupHistoryRight + ")";
    return backup;
  }
  backup.state = NewestBackup::State::Found;
  if (a.count(1) > 1) backup.finished = dateText(a.at(1, 0));
  if (a.count(1) > 2 && a.at(2, 0).isNumeric()) backup.ageMinutes = a.at(2, 0).toLong();
  if (a.count(1) > 3 && !a.at(3, 0).isNull() && !a.at(3, 0).isEmpty()) backup.copyOnly = a.at(3, 0).toBool();
  return backup;
}

std::string describeBackup(const NewestBackup& b) {
  switch (b.state) {
    case NewestBackup::State::None: return "no full backup of the database is recorded in msdb";
    case NewestBackup::State::Unreadable: return "msdb's backup history cannot be read: " + b.why;
    case NewestBackup::State::Found: break;
  }
  return "the newest full backup finished " + b.finished + " (server time), " + ageText(b.ageMinutes) + " ago" +
         (b.copyOnly ? " (copy-only)" : "");
}

std::string backupShortfall(const NewestBackup& b, std::int32_t maxAgeHours) {
  if (b.state == NewestBackup::State::None) return describeBackup(b);
  if (b.state == NewestBackup::State::Found && b.ageMinutes > maxAgeHours * 60)
    return describeBackup(b) + ", older than " + hoursText(maxAgeHours);
  return {};
}

std::optional<int> checkBackup(host::DBUSession& session, const InstallationSettings& settings, UpdateRun& run,
                               bool dryRun) {
  const auto say = [&](const std::string& text) {
    run.log().write("note", text);
    run.host().display().line(text);
  };
  if (settings.backupCheck && !*settings.backupCheck.value) {
    say("Backup: not checked (" + settings.backupCheck.origin + ")");
    return std::nullopt;
  }
  const std::int32_t maxAge = settings.backupMaxAge ? *settings.backupMaxAge.value : kDefaultBackupMaxAge;
  const NewestBackup backup = readNewestBackup(session);
  if (backup.state == NewestBackup::State::Unreadable) {
    say("Backup: not checked: " + describeBackup(backup));
    return std::nullopt;
  }
  const std::string shortfall = backupShortfall(backup, maxAge);
  if (shortfall.empty()) {
    say("Backup: " + describeBackup(backup));
    return std::nullopt;
  }
  const std::string limit = "backup-max-age " + std::to_string(maxAge) + " (" +
                            (settings.backupMaxAge ? settings.backupMaxAge.origin : std::string("default")) + ")";
  if (dryRun) {
    say("Backup: " + shortfall + " (" + limit + "): run would ask on a terminal whether to go on, and refuse "
        "without one (exit code 5)");
    return std::nullopt;
  }
  const auto answer = askOnTerminal("Backup: " + shortfall + ". Update without a recent backup?");
  if (const int signal = Interruption::pending()) return run.interrupted(signal, std::nullopt);
  if (answer && *answer) {
    run.log().write("note", "Backup: " + shortfall + " (" + limit + "): the operator chose to go on");
    return std::nullopt;
  }
  const std::string how =
      "Make a full backup first (BACKUP DATABASE, a copy-only one counts), or give a greater --backup-max-age, "
      "or --no-backup-check to update without one. Nothing was changed.";
  return run.refused("Backup: " + shortfall + " (" + limit + ")" +
                         (answer ? ": the operator chose not to go on. " : ". ") + how,
                     exitcode::kNoBackup);
}

}  // namespace framework
