/*
 * Turns the settings into option strings, one field after another, and puts the caller's extra
 * options last. Nothing is checked or deduplicated here.
 */
#include "devbind/src/nvrtc/safe/compile_settings.h"

#include <iterator>

namespace devbind::nvrtc::safe {

namespace {

void add_switch(std::vector<std::string>& options, std::string_view option,
                std::optional<bool> value) {
    // Presence decides, not the value: false still gives "--ftz=false", and an absent field gives
    // nothing.
    if (value)
        options.push_back(std::string(option) + (*value ? "true" : "false"));
}

} // namespace

std::vector<std::string> build_options(CompileSettings settings) {
    std::vector<std::string> options;
    add_switch(options, "--ftz=", settings.ftz);
    add_switch(options, "--prec-sqrt=", settings.prec_sqrt);
    add_switch(options, "--prec-div=", settings.prec_div);
    add_switch(options, "--fmad=", settings.fmad);
    // Independent of fmad: with fmad false and this true, both "--fmad=false" and "--fmad=true"
    // are passed, in that order.
    if (settings.enable_fmad.value_or(false))
        options.emplace_back("--fmad=true");
    if (settings.maxrregcount)
        options.push_back("--maxrregcount=" + std::to_string(*settings.maxrregcount));
    for (const std::string& path : settings.include_paths)
        options.push_back("--include-path=" + path);
    if (settings.gpu_architecture)
        options.push_back("--gpu-architecture=" + std::string(*settings.gpu_architecture));
    // The settings were taken by value, so moving these strings out does not touch a copy the
    // caller kept.
    options.insert(options.end(), std::make_move_iterator(settings.extra_options.begin()),
                   std::make_move_iterator(settings.extra_options.end()));
    return options;
}

} // namespace devbind::nvrtc::safe
