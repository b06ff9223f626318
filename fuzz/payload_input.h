// The fuzz input as the PayloadFile, for the targets of the readers that
// take their bytes from it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/run_state.h"
#include "support/file_ops.h"

// Makes the bytes the PayloadFile, positioned at its start; closed (and
// deleted) by ClosePayloadInput.
inline void OpenPayloadInput(const uint8_t* data, size_t size)
{
    State.PayloadFile = CreateTempFile();
    if (State.PayloadFile == NoFile || (size > 0 && !WriteBytes(State.PayloadFile, data, static_cast<int32_t>(size))) ||
        SeekTo(State.PayloadFile, 0) != 0) {
        std::fprintf(stderr, "cannot make a temporary file\n");
        std::abort();
    }
}

inline void ClosePayloadInput()
{
    CloseFile(State.PayloadFile);
    State.PayloadFile = NoFile;
}
