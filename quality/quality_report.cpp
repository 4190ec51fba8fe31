// The portrait check as the host's report.
#include "quality/quality_report.h"

#include <cmath>
#include <limits>
#include <string>

namespace korvane::quality {

// Flattens an assessment into a list of host entries, whole-picture results first, then two
// entries per measure in the array's order.
std::vector<platform::HostReportEntry> reportEntries(const Assessment& a) {
    std::vector<platform::HostReportEntry> out;
    out.push_back({"overall", std::string(verdictName(a.overall))});
    out.push_back({"summary", a.summary()});
    out.push_back({"reasons", a.reasons(true)});
    for (const Measure& m : a.measures) {
        const std::string key = measureKey(m.id);
        // An unmeasured value is 0.0 by default, which would read as a real roll of 0 degrees.
        out.push_back({key, m.measured ? m.value : std::numeric_limits<double>::quiet_NaN()});
        out.push_back({key + ".verdict", std::string(verdictName(m.verdict))});
    }
    return out;
}

}  // namespace korvane::quality
