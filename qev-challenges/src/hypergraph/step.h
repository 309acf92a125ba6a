#pragma once
// The steps of the challenge package's GPU routines: each succeeds or ends the routine with an
// ErrorChain, which wraps the failed driver operation's DriverError.
#include "devbind/src/driver/result/driver_error.h"
#include "qev-binary/src/error_chain.h"
#include "rt/result.h"

#include <utility>

namespace qev_challenges::hypergraph {

using devbind::driver::result::DriverError;
using qev::ErrorChain;

// A step that either succeeds or ends the routine with its ErrorChain.
using Step = rt::Result<void, ErrorChain>;

// The chain of one message, the error's debug text, written here so that the text's bytes are
// counted where the chain's release counts them.
ErrorChain driver_failure(const DriverError& error);

// The outcome of a driver operation without a value, as a step.
inline Step as_step(const rt::Result<void, DriverError>& outcome) {
    if (outcome.is_err()) {
        return rt::Err{driver_failure(*outcome.err())};
    }
    return rt::Ok{};
}

// Runs the steps one after another until one fails; gives the first failure or success.
template <class... Steps>
Step in_order(Steps&&... steps) {
    Step outcome = rt::Ok{};
    static_cast<void>(((outcome = steps(), outcome.is_ok()) && ...));
    return outcome;
}

} // namespace qev_challenges::hypergraph
