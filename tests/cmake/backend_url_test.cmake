# cmake -P: the back office URLs a build accepts and refuses.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/backend_url.cmake)

set(accepted
  "https://backoffice.example.com/api"
  "HTTPS://BackOffice.Example.com:8443/api"
  "http://127.0.0.1:8787/api"
  "http://localhost/api"
  "HTTP://LocalHost:18801/api"
  "http://[::1]:8787/api"
)
set(refused
  "http://backoffice.example.com/api"
  "http://127.0.0.1.example.com/api"
  "http://localhost.example.com/api"
  "http://127.0.0.2:8787/api"
  "http://[::2]/api"
  "http://127.0.0.1@example.com/api"
  "https://user:secret@example.com/api"
  "ftp://127.0.0.1/api"
  "127.0.0.1:8787/api"
  "https:///api"
)

set(failures 0)
velmora_backend_url_problem("" problem)
if(NOT problem)
  message(SEND_ERROR "accepted an empty URL")
  math(EXPR failures "${failures} + 1")
endif()
foreach(url IN LISTS accepted)
  velmora_backend_url_problem("${url}" problem)
  if(problem)
    message(SEND_ERROR "refused ${url}: ${problem}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
foreach(url IN LISTS refused)
  velmora_backend_url_problem("${url}" problem)
  if(NOT problem)
    message(SEND_ERROR "accepted ${url}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} URL(s) judged wrongly")
endif()
