// The plug-in's two exported functions.
#include "host-interface/host_interface.h"
#include "metering/runtime.h"
#include "qev-binary/src/error_chain.h"
#include "qev-binary/src/held_reference.h"
#include "qev-binary/src/hyperparameter_text.h"
#include "qev-binary/src/json_reader.h"
#include "qev-binary/src/solver.h"
#include "rt/panic.h"
#include "rt/result.h"

#include <exception>
#include <optional>

using qev::ErrorChain;

extern "C" __attribute__((visibility("default"))) QevErrorChain*
entry_point(const QevChallenge* challenge, void* save_solution_context,
            const QevSaveSolutionTable* save_solution_table,
            const QevHyperparameters* hyperparameters, QevCudaModuleBlock* module,
            QevCudaStreamBlock* stream, const QevDeviceProp* prop) {
    const QevHyperparameters text_record = *hyperparameters;
    try {
        // Declared in the reverse of the order in which a failure gives them back: the text,
        // then the module, then the stream.
        qev::HeldStream held_stream(stream);
        qev::HeldModule held_module(module);
        qev::HyperparameterText text(text_record);
        std::optional<qev::JsonMap> map;
        if (text.present()) {
            map =
                qev::read_json_object(text.text()).unwrap({"qev-binary/src/entry_point", 45, 102});
            // The text never lives during the solve.
            text.release();
        }
        rt::Result<void, ErrorChain> outcome = tarnvel::solve_challenge(
            challenge, save_solution_context, save_solution_table, map ? &*map : nullptr,
            std::move(held_module).hand_over(), std::move(held_stream).hand_over(), prop);
        map.reset();
        return outcome.is_ok() ? nullptr : std::move(*outcome.err()).into_raw();
    } catch (const rt::Panic&) {
        // The failure's own message reached standard error when it was raised.
        return ErrorChain::message("Panic occurred calling solve_challenge").into_raw();
    } catch (...) {
        // Not a failure of the runtime's making: nothing here can say what it was.
        std::terminate();
    }
}

// Its own block charges nothing; what it calls charges as usual. A failure inside it cannot be
// passed on to the host and ends the process.
extern "C" __attribute__((visibility("default"))) QEV_METER_FREE void help() noexcept {
    tarnvel::help();
}
