# Copies the applier stub SOURCE to DEST for qrvbuild to carry, or leaves an
# empty DEST when the stub is not built; DEST's time changes only with its
# content, so qrvbuild is linked again only when a stub changed.
if(EXISTS "${SOURCE}")
    file(COPY_FILE "${SOURCE}" "${DEST}" ONLY_IF_DIFFERENT)
elseif(NOT EXISTS "${DEST}")
    file(WRITE "${DEST}" "")
else()
    file(SIZE "${DEST}" size)
    if(NOT size EQUAL 0)
        file(WRITE "${DEST}" "")
    endif()
endif()
