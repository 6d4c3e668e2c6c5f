#pragma once

#include <initializer_list>
#include <string>

#include "expected.h"

namespace os {

// Libraries that the program needs only once it has something to play are
// loaded at run time: linked in, their loading (tens of milliseconds for the
// sound server's client library and its dependencies) would come before
// everything else, the start-up timer included. A loaded library stays
// loaded until the process ends: its functions may still run on threads it
// started.

// One function of a table: its name, and what stores its address.
struct FunctionEntry {
  const char* name;
  void (*store)(void* address);
};

// Loads the library by its file name (its soname) and looks up every entry,
// storing each address found. Fails, with the dynamic linker's words, unless
// the library and all the functions are there. Any thread; the caller makes
// sure it runs once per table.
Status LoadFunctions(const char* soname, std::initializer_list<FunctionEntry> entries);

}  // namespace os

// The FunctionEntry of function `name` of the C library being loaded, stored
// in the member of the same name of `table` (a struct of function pointers
// whose members are declared as decltype(&::name)).
#define CHIMELET_FUNCTION_ENTRY(table, name)                                 \
  ::os::FunctionEntry{#name, [](void* address) {                            \
                        (table).name = reinterpret_cast<decltype((table).name)>(address); \
                      }},
// A member of such a struct, for a list of the functions it holds.
#define CHIMELET_FUNCTION_MEMBER(name) decltype(&::name) name = nullptr;
