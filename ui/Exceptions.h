#pragma once
#include "Text.h"

#include <exception>

// Failures are exceptions carrying a message text, as the programs expect of the class library.
class Exception : public std::exception {
  public:
    explicit Exception(AnsiString message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    AnsiString Message;
};

class EConvertError : public Exception {
    using Exception::Exception;
};
class EStringListError : public Exception {
    using Exception::Exception;
}; // list index out of bounds
class EFOpenError : public Exception {
    using Exception::Exception;
}; // "Cannot open file %s"
class EInvalidGraphic : public Exception {
    using Exception::Exception;
}; // not a readable picture
class EOutOfResources : public Exception {
    using Exception::Exception;
};
