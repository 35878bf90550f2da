# MDACOUT_SANITIZE=address,undefined builds everything with those sanitizers;
# a sanitizer finding aborts the process, so a test that trips one fails.
if(MDACOUT_SANITIZE)
  add_compile_options(-fsanitize=${MDACOUT_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${MDACOUT_SANITIZE})
endif()
