# orvane_embed(<target> <symbol> <file>): links the bytes of <file> into <target> with an assembler
# .incbin. The symbols <symbol>_begin and <symbol>_end (C linkage) bound the data; declare them with
# ORVANE_DECLARE_EMBEDDED from src/shell/embedded.hpp.
function(orvane_embed target symbol file)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(asm "${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.S")
  # ELF wants .rodata and a non-executable-stack note; PE (mingw) has .rdata and no such note.
  if(WIN32)
    set(section ".section .rdata,\"dr\"")
    set(stack_note "")
  else()
    set(section ".section .rodata")
    set(stack_note "    .section .note.GNU-stack,\"\",@progbits\n")
  endif()
  file(WRITE "${asm}.in"
    "    ${section}\n"
    "    .balign 16\n"
    "    .global ${symbol}_begin\n"
    "    .global ${symbol}_end\n"
    "${symbol}_begin:\n"
    "    .incbin \"${abs}\"\n"
    "${symbol}_end:\n"
    "    .byte 0\n"
    "${stack_note}")
  configure_file("${asm}.in" "${asm}" COPYONLY)
  set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${abs}" LANGUAGE ASM)
  target_sources(${target} PRIVATE "${asm}")
endfunction()
