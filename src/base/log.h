// Logging and failure reporting. Every line goes to syslog behind "file:line ", the place where it was written.
#pragma once

#include <syslog.h>

#include <type_traits>

#include <orva/platform/errors.h>

namespace orva {

// What FAIL yields: -1 for a signed number, NULL for a pointer, so that "return FAIL(...)" fits every result type.
struct Failure {
  template <class T>
    requires std::is_pointer_v<T>
  constexpr operator T() const {
    return nullptr;
  }
  template <class T>
    requires(std::is_integral_v<T> && std::is_signed_v<T>)
  constexpr operator T() const {
    return -1;
  }
};

}  // namespace orva

// Logs one line at a priority; %m is the text of errno, as in syslog.
#define LOG(priority, format, ...) syslog(priority, "%s:%d " format, __FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// Records an error code with this place in the error slot; errno is left as it was.
#define SET_ERROR(code) ::OLIBCErrSetEx(code, __FILE_NAME__, __LINE__)

// Logs a failure at LOG_ERR and yields -1 (or NULL).
#define FAIL(format, ...) (LOG(LOG_ERR, format __VA_OPT__(, ) __VA_ARGS__), ::orva::Failure{})

// Records an error code, logs a failure and yields -1 (or NULL).
#define FAIL_WITH(code, format, ...) (SET_ERROR(code), FAIL(format __VA_OPT__(, ) __VA_ARGS__))

// Records an error code and logs a failure, for answers that are neither a number nor a pointer.
#define REPORT_WITH(code, format, ...) (SET_ERROR(code), LOG(LOG_ERR, format __VA_OPT__(, ) __VA_ARGS__))

// Records an error code without a log line and yields -1 (or NULL).
#define FAIL_SILENT(code) (SET_ERROR(code), ::orva::Failure{})

// The suffix with which a caller reports the error that a callee left in the slot: "[0x0D00 file.cpp:12]".
#define ERRSLOT_FMT "[0x%04X %s:%d]"
#define ERRSLOT ::OLIBCErrGet(), ::OLIBCErrorGetFile(), ::OLIBCErrorGetLine()
