#include "base/output.h"

#include <cerrno>
#include <cstring>

#include "base/io.h"
#include "base/messages.h"
#include "base/run_state.h"

namespace tesk {

bool open_output(Output& out) {
    if (out.open(run.current_output_name)) return true;
    const int reason = errno;
    report_error(26, run.current_output_name, reason ? std::strerror(reason) : "");
    // The run goes on with its other outputs, but does not end as a success.
    run.write_failed = true;
    return false;
}

}  // namespace tesk
