# The renderer's folders as modules.
#
# Every folder of the renderer (kernel, job, gstate, band, vector, text,
# image, control) builds as an OBJECT library of its own sources, with its own
# folder as a PRIVATE include directory: its internal headers are found only
# from inside it. What a folder offers to the others is the short list of
# public headers it names; they are linked into ${XL_INCLUDE_DIR}/<folder>/,
# and a folder sees the public headers of the folders it names as USES and
# nothing else. An include of another folder's internal header therefore does
# not build, by bare name ("imgint.h") or by path ("image/imgint.h"), and
# neither does an include of a folder the module does not use; no target has
# the source root on its include path. The platform layer, the glyph source
# and the tools name their public headers the same way.
#
# Inside the renderer a public header is included by its bare name
# ("displaylist.h"); outside it, the host, the formatter and the tools
# include one by folder and name ("kernel/xlrender.h", through xl_headers).
# Tests, benchmarks and fuzzers that reach internals link xl_internal, which
# carries every folder's own include directory; nothing else does.
set(XL_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include)

add_library(xl_headers INTERFACE)
target_include_directories(xl_headers INTERFACE ${XL_INCLUDE_DIR})
add_library(xl_internal INTERFACE)
target_link_libraries(xl_internal INTERFACE xl_headers)

# Links the named headers of the calling folder into ${XL_INCLUDE_DIR}/<name>/
# (a header taken off the list disappears from there at the next configure).
function(xl_public_headers name)
  set(dir ${XL_INCLUDE_DIR}/${name})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  foreach(header IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "${name}: public header ${header} does not exist")
    endif()
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${dir}/${header} SYMBOLIC)
  endforeach()
endfunction()

# xl_module(<folder> [PUBLIC_HEADERS h...] [USES folder...] [SOURCES extra...]):
# the calling folder's sources as the OBJECT library xl_<folder>, seeing the
# public headers of the folders it USES (the platform layer and the glyph
# source are seen by every module).
function(xl_module folder)
  cmake_parse_arguments(PARSE_ARGV 1 M "" "" "PUBLIC_HEADERS;USES;SOURCES")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(xl_${folder} OBJECT ${sources} ${M_SOURCES})
  target_include_directories(xl_${folder} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(used IN LISTS M_USES)
    target_include_directories(xl_${folder} PRIVATE ${XL_INCLUDE_DIR}/${used})
  endforeach()
  target_link_libraries(xl_${folder} PRIVATE xlplatform xlglyphsrc)
  target_compile_options(xl_${folder} PRIVATE -fvisibility=hidden)
  if(M_PUBLIC_HEADERS)
    xl_public_headers(${folder} ${M_PUBLIC_HEADERS})
  endif()
  target_include_directories(xl_internal INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY XL_MODULES xl_${folder})
endfunction()
