// The start-up code of a MinGW DLL calls _pei386_runtime_relocator before
// anything else, to patch references to data that other DLLs export; it
// makes the pages it patches writable with VirtualProtect. mdacout.dll
// imports no data (it is linked with --disable-runtime-pseudo-reloc, which
// fails the link if any reference would need such a patch), so there is
// nothing to patch, and this definition, found before the runtime's own,
// leaves the page protections of the DLL alone.
extern "C" void _pei386_runtime_relocator() {}
