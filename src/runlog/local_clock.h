// The local clock's date and time as the run log shows it.
#pragma once

#include <ctime>
#include <string>

namespace velmora::runlog {

// `when` in local time, "%Y-%m-%d %H:%M:%S".
std::string local_timestamp(std::time_t when);

// The local date and time of now, "%Y-%m-%d %H:%M:%S".
std::string local_timestamp_now();

}  // namespace velmora::runlog
