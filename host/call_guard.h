#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <system_error>

#include "benchmark/launch_record.h"
#include "quarn/quarn.h"

namespace Native::host {

// The calling thread's last failure, as the C interface reports it. The message lives in a
// fixed buffer so that recording an out-of-memory failure needs no memory.
void clearLastError() noexcept;
quarn_status setLastError(quarn_status status, std::int32_t code, const char* message) noexcept;
const char* lastErrorMessage() noexcept;
// Records that `call` was given a handle of no live object.
quarn_status setInvalidHandleError(const char* call) noexcept;
std::int32_t lastErrorCode() noexcept;

// Thrown inside guardedCall for a handle that is not a live object; becomes
// QUARN_ERROR_INVALID_ARGUMENT. `call` names the entry point (a string literal).
struct InvalidHandle {
    const char* call;
};

// Runs body and turns whatever it throws into a status, so no exception crosses the C
// boundary. Starts by clearing the thread's last failure: afterwards the message and code
// describe this call alone.
template <typename Body>
quarn_status guardedCall(Body&& body) noexcept {
    clearLastError();
    try {
        body();
        return QUARN_OK;
    } catch (const InvalidHandle& e) {
        return setInvalidHandleError(e.call);
    } catch (const InvalidRunSettings& e) {
        return setLastError(QUARN_ERROR_INVALID_ARGUMENT, 0, e.what());
    } catch (const std::bad_alloc& e) {
        return setLastError(QUARN_ERROR_OUT_OF_MEMORY, 0, e.what());
    } catch (const std::system_error& e) {
        return setLastError(QUARN_ERROR_SYSTEM, e.code().value(), e.what());
    } catch (const std::exception& e) {
        return setLastError(QUARN_ERROR_OTHER, 0, e.what());
    } catch (...) {
        return setLastError(QUARN_ERROR_OTHER, 0, "unknown exception");
    }
}

}  // namespace Native::host
