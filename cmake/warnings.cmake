# Warnings are errors everywhere; the sanitizers are a build option, on in the development presets.
add_compile_options(-Wall -Wextra -Werror -Wshadow -Wformat=2 -Wundef -Wno-missing-field-initializers)
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor> $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>)
add_compile_definitions(_GNU_SOURCE)
if(ORVA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# A shared library exports exactly what its version script names and leaves no symbol undefined.
function(orva_shared_library target script)
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${script})
  target_link_options(${target} PRIVATE "-Wl,--version-script=${script}" -Wl,--no-undefined)
endfunction()
