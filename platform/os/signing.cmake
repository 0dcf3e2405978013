# vesk_sign_executable(target): with -DVESK_SIGNING_KEY=/path/to/secret-key (made by
# "vesk-sign keygen"), target is signed after every link; without it, nothing happens.
# It lives here rather than beside the tool because modules under launcher/ call it, and the
# modules are included platform/ first.
set(VESK_SIGNING_KEY "" CACHE FILEPATH
    "Secret key that signs the updater after each link; empty leaves it unsigned")
if(VESK_SIGNING_KEY AND NOT EXISTS "${VESK_SIGNING_KEY}")
  message(FATAL_ERROR "VESK_SIGNING_KEY names no file: ${VESK_SIGNING_KEY}")
endif()

function(vesk_sign_executable target)
  if(NOT VESK_SIGNING_KEY)
    return()
  endif()
  add_dependencies(${target} vesk-sign)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:vesk-sign> sign ${VESK_SIGNING_KEY} $<TARGET_FILE:${target}>
    COMMENT "Signing ${target}"
    VERBATIM)
endfunction()
