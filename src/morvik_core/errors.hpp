#pragma once
// One exception type per kind of failure. The message is the user's text, word for word.
#include <stdexcept>
#include <string>

namespace morvik {

class MorvikError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char* kind() const noexcept = 0;
};

#define MORVIK_ERROR_KIND(Name, Kind)                                   \
    class Name : public MorvikError {                                   \
    public:                                                             \
        using MorvikError::MorvikError;                                 \
        const char* kind() const noexcept override { return Kind; }     \
    };

MORVIK_ERROR_KIND(BadValueError, "BadValueError")
MORVIK_ERROR_KIND(TypeMismatchError, "TypeMismatchError")
MORVIK_ERROR_KIND(MissingFileError, "MissingFileError")
MORVIK_ERROR_KIND(ExistsError, "ExistsError")
MORVIK_ERROR_KIND(PermissionDeniedError, "PermissionDeniedError")
MORVIK_ERROR_KIND(RuntimeFailure, "RuntimeFailure")
// Bytes that are not valid UTF-8 where text was expected.
MORVIK_ERROR_KIND(DecodeError, "DecodeError")

#undef MORVIK_ERROR_KIND

}  // namespace morvik
