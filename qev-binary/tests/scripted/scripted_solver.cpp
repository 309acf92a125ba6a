// A solver that does what the test host scripts and notes what it was given.
#include "qev-binary/src/reference_release.h"
#include "qev-binary/src/solver.h"
#include "qev-binary/tests/scripted/scripted_state.h"
#include "rt/console.h"
#include "rt/panic.h"

#include <charconv>
#include <string>

namespace {

using qev::JsonValue;
using qev::testing::Event;
using qev::testing::SolverAction;

// Declared ahead because write_map and write call each other: a map holds values, and a value may
// itself be a map.
void write(const JsonValue& value, std::string& out);

void write_map(const qev::JsonMap& map, std::string& out) {
    out += '{';
    for (const auto& [key, value] : map) {
        // The last character is an opening brace only before the first entry. Every value ends in
        // something else, so after {"a":{} the text ends in a closing brace and the next key still
        // gets its comma.
        if (out.back() != '{')
            out += ',';
        out += '"' + key + "\":";
        write(value, out);
    }
    out += '}';
}

void write(const JsonValue& value, std::string& out) {
    std::visit(
        [&](const auto& held) {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::nullptr_t>) {
                out += "null";
            } else if constexpr (std::is_same_v<Held, bool>) {
                out += held ? "true" : "false";
            } else if constexpr (std::is_same_v<Held, std::string>) {
                out += '"' + held + '"';
            } else if constexpr (std::is_same_v<Held, qev::JsonArray>) {
                out += '[';
                for (std::size_t i = 0; i < held.size(); ++i) {
                    if (i != 0)
                        out += ',';
                    write(held[i], out);
                }
                out += ']';
            } else if constexpr (std::is_same_v<Held, qev::JsonMap>) {
                write_map(held, out);
            } else {
                char digits[32];
                // The types left over go to std::to_chars, which writes no terminator. Its ptr is
                // one past the last character, so exactly the text written is appended; 32
                // characters hold a 64-bit integer or the shortest form of a double.
                out.append(digits, std::to_chars(digits, digits + sizeof digits, held).ptr);
            }
        },
        value.value);
}

// Gives the references back, the stream first, however the solver ends.
struct HeldReferences {
    QevCudaModuleBlock* module;
    QevCudaStreamBlock* stream;
    ~HeldReferences() {
        qev::release_stream_reference(stream);
        qev::release_module_reference(module);
    }
};

} // namespace

namespace tarnvel {

rt::Result<void, qev::ErrorChain>
solve_challenge(const QevChallenge* challenge, void* save_solution_context,
                const QevSaveSolutionTable* save_solution_table,
                const qev::JsonMap* hyperparameters, QevCudaModuleBlock* module,
                QevCudaStreamBlock* stream, const QevDeviceProp* prop) {
    auto& state = qev_scripted_state;
    // Recorded before anything else, so that the solve event stands ahead of the two release
    // events in the log.
    state.record(Event::Kind::solve);
    state.challenge = challenge;
    state.save_solution_context = save_solution_context;
    state.save_solution_table = save_solution_table;
    state.prop = prop;
    state.map_present = hyperparameters != nullptr;
    // The record outlives the call, so the text of an earlier map has to go even when this call
    // brings no map.
    state.map_text.clear();
    if (hyperparameters != nullptr)
        write_map(*hyperparameters, state.map_text);

    // From here on, each return also gives both references back, after the return value has been
    // built: for fail the events are C, then S, then M.
    const HeldReferences references{module, stream};
    switch (state.action) {
    case SolverAction::succeed:
        return rt::Ok();
    case SolverAction::fail: {
        // Short enough to need no allocation here: this side is not metered, the release is.
        QevErrorChain* error = qev::ErrorChain::message("solver failed").into_raw();
        // Noted while the chain is a bare pointer. from_raw then wraps that same pointer, so the
        // record names the very block that is returned.
        state.returned = error;
        return rt::Err(qev::ErrorChain::from_raw(error));
    }
    case SolverAction::raise:
        rt::panic("scripted failure in the solver", {"qev-binary/tests/scripted_solver", 7, 9});
    }
    // An action that is none of the enumerators lands here and counts as success.
    return rt::Ok();
}

void help() {
    rt::print("No help information available.\n");
}

} // namespace tarnvel
