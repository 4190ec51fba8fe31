// The portrait check as a report for the host: a value and a verdict per measure, the overall
// verdict and the reasons.
#pragma once

#include <vector>

#include "platform/host_link.h"
#include "quality/portrait_quality.h"

namespace korvane::quality {

// "overall", "summary", "reasons", then for each measure "<key>" (its value; NaN when it could
// not be measured) and "<key>.verdict".
std::vector<platform::HostReportEntry> reportEntries(const Assessment& assessment);

}  // namespace korvane::quality
