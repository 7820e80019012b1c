/*
 * Sends each report to syslog and then, under a mutex, adds it to a bounded in-memory queue that
 * callers can copy out or empty.
 */
#include "platform/system/EventLog.h"

#include <syslog.h>

#include <deque>
#include <mutex>

#include "platform/system/AppInfo.h"

namespace platform {
namespace {

constexpr size_t kKeep = 64;
std::mutex g_mutex;
std::deque<EventLogEntry> g_recent;

int Priority(EventLogType type) {
  switch (type) {
    case EventLogType::Error: return LOG_ERR;
    case EventLogType::Warning: return LOG_WARNING;
    case EventLogType::Information: return LOG_INFO;
  }
  return LOG_INFO;
}

}  // namespace

void ReportEvent(EventLogType type, const std::string& text) {
  // openlog may keep the pointer it is given, so the string is static and stays valid for the
  // later syslog calls.
  static const std::string ident = AppTitle();
  static const bool opened = (openlog(ident.c_str(), LOG_PID, LOG_USER), true);
  (void)opened;
  // The fixed "%s" keeps percent signs in the text from being read as format directives.
  syslog(Priority(type), "%s", text.c_str());
  std::lock_guard lock(g_mutex);
  g_recent.push_back({type, text});
  // With 64 entries held, the 65th pushes out the oldest.
  if (g_recent.size() > kKeep) g_recent.pop_front();
}

std::vector<EventLogEntry> RecentEvents() {
  std::lock_guard lock(g_mutex);
  return {g_recent.begin(), g_recent.end()};
}

void ClearRecentEvents() {
  std::lock_guard lock(g_mutex);
  g_recent.clear();
}

}  // namespace platform
