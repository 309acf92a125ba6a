#pragma once
// The expansions that every GPU library binding makes of its entry-point list, whose lines each
// carry (name, result, (parameter list), (argument list)). A binding defines its list's macro
// as one of these and includes the list.
#include "devbind/src/library_loader.h"

#include <type_traits>

// A slot of the table: the entry point's address with its own type.
#define DEVBIND_TABLE_SLOT(name, result, params, args) result(*name) params;

// What a slot holds when the library exports the name at a null address: a trap with the entry
// point's own type that names it.
#define DEVBIND_ABSENT_ENTRY(library, name, result, params)                                        \
    [[noreturn]] result absent_##name params {                                                     \
        ::devbind::panic_absent_entry(library, #name);                                             \
    }

// The resolution of one slot of `table`, whose `library` is open.
#define DEVBIND_RESOLVE_SLOT(table, name)                                                          \
    table.name = ::devbind::resolve_entry(table.library, #name, &absent_##name);

// A function of the entry-point layer: the ensure-loaded step of `culib`, then the call through
// the slot with the arguments unchanged.
#define DEVBIND_LAYER_FUNCTION(culib, Lib, name, result, params, args)                             \
    result name params {                                                                           \
        return culib().name args;                                                                  \
    }                                                                                              \
    static_assert(std::is_same_v<decltype(&name), decltype(Lib::name)>, #name);
