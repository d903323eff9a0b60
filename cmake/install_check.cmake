# Installs the build tree BUILD into a scratch prefix and checks that each file lands where the
# program looks for it; the prefix is removed afterwards.
set(prefix "${BUILD}/install-check")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefix}"
  OUTPUT_QUIET RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (is everything built?):\n${errors}")
endif()
foreach(file IN ITEMS bin/oculet-mcp bin/oculet-mcp-gui share/oculet-mcp/macos/libOculetInject.so
                      share/oculet-mcp/iphonesimulator/libOculetInject.so
                      ${LIBDIR}/libOculetPlatform.so ${LIBDIR}/libOculetUIKit.so
                      ${LIBDIR}/libOculetIOKit.so)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "cmake --install left no ${file}")
  endif()
endforeach()
file(REMOVE_RECURSE "${prefix}")
