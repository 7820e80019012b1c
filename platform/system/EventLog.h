#pragma once
// The application event log, written to syslog. The latest entries are also kept in memory so
// that the program (and its tests) can read back what was logged.
#include <string>
#include <vector>

namespace platform {

enum class EventLogType { Error, Warning, Information };

struct EventLogEntry {
  EventLogType type;
  std::string text;
};

void ReportEvent(EventLogType type, const std::string& text);
std::vector<EventLogEntry> RecentEvents();
void ClearRecentEvents();

}  // namespace platform
