#pragma once
// German texts for failures of file access, for the messages the user sees
// (the platform's own exception messages stay those of the run-time).

#include <string>

class Exception;

// The cause of a system error number as a German sentence without a final
// full stop ("Auf dem Datenträger ist nicht genügend Speicherplatz").
std::string FileErrorCause(int errorCode);
// The cause behind a failed file access: the system error number that a
// stream or file error carries, else the exception's own message.
std::string FileErrorCause(const Exception& e);
