function(tarnel_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
        -Wimplicit-fallthrough -Werror=return-type -Werror=uninitialized -Wno-gnu-zero-variadic-macro-arguments)
endfunction()
