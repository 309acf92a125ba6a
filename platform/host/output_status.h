#pragma once
// A report that did not reach standard output in full is no report: the command fails then,
// whatever the job's own status.
namespace qev::host {

// `status`, or 1 when flushing standard output fails or an earlier write to it failed (with
// the reason on standard error).
int status_after_flushing_output(int status);

} // namespace qev::host
