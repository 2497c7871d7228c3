# QuickJS-ng from the sources that scripts/fetch-quickjs.sh unpacks into .deps/qjs.
set(QJS_DIR ${PROJECT_SOURCE_DIR}/.deps/qjs)
if(NOT EXISTS ${QJS_DIR}/quickjs.c)
  message(FATAL_ERROR "QuickJS-ng sources are missing in ${QJS_DIR}: run scripts/bootstrap.sh first")
endif()
add_library(quickjs STATIC
  ${QJS_DIR}/quickjs.c ${QJS_DIR}/libregexp.c ${QJS_DIR}/libunicode.c ${QJS_DIR}/dtoa.c)
target_include_directories(quickjs SYSTEM PUBLIC ${QJS_DIR})
target_compile_definitions(quickjs PRIVATE _GNU_SOURCE)
# Third-party C: keep its warnings out of our build, and keep it optimised even in
# debug builds so script-heavy tests stay quick; it is not ours to sanitise.
target_compile_options(quickjs PRIVATE -w -O2 -fno-sanitize=all)
# Left out of batching: quickjs.c is most of its time, and a batch only adds the others to it.
set_target_properties(quickjs PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON UNITY_BUILD OFF)
target_link_libraries(quickjs PUBLIC m Threads::Threads)
