/*
 * Maps a status number to its enumerator's name through a small table and writes either that name
 * or the number itself. An unknown status therefore still yields readable text.
 */
#include "devbind/src/cublas/result/status_text.h"

#include <array>
#include <charconv>

namespace devbind::cublas::result {

namespace {

struct StatusName {
    std::uint32_t status;
    std::string_view name;
};

// The values have gaps, so the table is searched by value and not indexed: 3 finds ALLOC_FAILED,
// while 2 finds nothing and is written as "2".
constexpr std::array<StatusName, 10> kNames = {{
    {0, "CUBLAS_STATUS_SUCCESS"},
    {1, "CUBLAS_STATUS_NOT_INITIALIZED"},
    {3, "CUBLAS_STATUS_ALLOC_FAILED"},
    {7, "CUBLAS_STATUS_INVALID_VALUE"},
    {8, "CUBLAS_STATUS_ARCH_MISMATCH"},
    {11, "CUBLAS_STATUS_MAPPING_ERROR"},
    {13, "CUBLAS_STATUS_EXECUTION_FAILED"},
    {14, "CUBLAS_STATUS_INTERNAL_ERROR"},
    {15, "CUBLAS_STATUS_NOT_SUPPORTED"},
    {16, "CUBLAS_STATUS_LICENSE_ERROR"},
}};

} // namespace

std::optional<std::string_view> status_name(std::uint32_t status) noexcept {
    for (const StatusName& entry : kNames) {
        if (entry.status == status) {
            return entry.name;
        }
    }
    return std::nullopt;
}

bool write_status_debug(TextSink& sink, std::uint32_t status) {
    if (const std::optional<std::string_view> name = status_name(status)) {
        return sink.write(*name);
    }
    // The largest 32-bit value has 10 digits, so the conversion always fits. to_chars adds no
    // terminator, hence the length taken from written.ptr.
    char number[16];
    const auto written = std::to_chars(number, number + sizeof number, status);
    return sink.write(std::string_view(number, static_cast<std::size_t>(written.ptr - number)));
}

} // namespace devbind::cublas::result
