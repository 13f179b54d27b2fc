# What ships is hardened: stack protector, fortified libc calls (which need an optimised,
# unsanitised build), read-only relocations bound at load. The library and the command,
# which root runs, alike.
function(tamrin_harden target)
  target_compile_options(${target} PRIVATE -fstack-protector-strong)
  if(NOT TAMRIN_SANITIZE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_definitions(${target} PRIVATE _FORTIFY_SOURCE=2)
  endif()
  target_link_options(${target} PRIVATE -Wl,-z,relro,-z,now)
endfunction()
