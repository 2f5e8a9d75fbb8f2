# orvane_embed(<target> <symbol> <file>): links the bytes of <file> into <target> with an assembler
# .incbin. The symbols <symbol>_begin and <symbol>_end (C linkage) bound the data; declare them with
# ORVANE_DECLARE_EMBEDDED from src/shell/embedded.hpp.
function(orvane_embed target symbol file)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(asm "${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.S")
  file(WRITE "${asm}.in"
    "    .section .rodata\n"
    "    .balign 16\n"
    "    .global ${symbol}_begin\n"
    "    .global ${symbol}_end\n"
    "${symbol}_begin:\n"
    "    .incbin \"${abs}\"\n"
    "${symbol}_end:\n"
    "    .byte 0\n"
    "    .section .note.GNU-stack,\"\",@progbits\n")
  configure_file("${asm}.in" "${asm}" COPYONLY)
  set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${abs}" LANGUAGE ASM)
  target_sources(${target} PRIVATE "${asm}")
endfunction()
