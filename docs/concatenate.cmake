# cmake -DOUT=<file> -DPARTS=<a;b;...> -P concatenate.cmake: writes the parts
# one after the other, a blank line between them.
set(text "")
foreach(part IN LISTS PARTS)
    if(NOT EXISTS "${part}")
        message(FATAL_ERROR "${part} is missing (Debian's base-files ships the licence texts)")
    endif()
    file(READ "${part}" content)
    if(text)
        string(APPEND text "\n\n")
    endif()
    string(APPEND text "${content}")
endforeach()
file(WRITE "${OUT}" "${text}")
