/*
 * Turns a failure of file access into a German cause sentence for the user. A system error number
 * maps to a fixed sentence, and several related numbers share one. An exception is first reduced
 * to the error number its stream error carries, and that number then goes through the same
 * mapping.
 */
#include "platform/FileErrors.h"

#include "platform/Exceptions.h"

#include <cerrno>

std::string FileErrorCause(int errorCode)
{
    switch (errorCode) {
    // 0 means no system error was recorded, so no cause can be named.
    case 0:
        return "Die Ursache ist unbekannt";
    case ENOSPC:
        return "Auf dem Datenträger ist nicht genügend Speicherplatz";
    case EDQUOT:
        return "Das Speicherkontingent auf dem Datenträger ist erschöpft";
    case EACCES:
    case EPERM:
        return "Der Zugriff wurde verweigert";
    case EROFS:
        return "Der Datenträger ist schreibgeschützt";
    case ENOENT:
        return "Der Pfad wurde nicht gefunden";
    case ENOTDIR:
        return "Ein Teil des Pfades ist kein Ordner";
    case EISDIR:
        return "Unter diesem Namen besteht ein Ordner";
    case EEXIST:
        return "Unter diesem Namen besteht bereits eine Datei";
    case EIO:
        return "Beim Zugriff auf den Datenträger ist ein Ein-/Ausgabefehler aufgetreten";
    case ENAMETOOLONG:
        return "Der Name ist zu lang";
    case EBUSY:
    case ETXTBSY:
        return "Die Datei wird von einem anderen Prozess verwendet";
    case EMFILE:
    case ENFILE:
        return "Es sind zu viele Dateien geöffnet";
    // Errors that come from a vanished share, connection or host all read as an unreachable
    // network drive.
    case ESTALE:
    case ENOTCONN:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ETIMEDOUT:
        return "Das Netzlaufwerk ist nicht erreichbar";
    default:
        // Any other number, for example 22, gives "Systemfehler 22 (" followed by the run-time's
        // text for it and a closing parenthesis.
        return "Systemfehler " + std::to_string(errorCode) + " (" + SysErrorMessage(errorCode) + ")";
    }
}

std::string FileErrorCause(const Exception& e)
{
    // Only stream errors carry an error number; every other exception keeps its own message.
    const auto* stream = dynamic_cast<const EStreamError*>(&e);
    if (!stream)
        return e.Message();
    if (stream->ErrorCode != 0)
        return FileErrorCause(stream->ErrorCode);
    // A stream that took fewer bytes than it was given, without a system error.
    if (dynamic_cast<const EWriteError*>(&e))
        return "Die Daten konnten nicht vollständig geschrieben werden";
    // The write case is tested first; a stream error of neither kind falls back to its message.
    if (dynamic_cast<const EReadError*>(&e))
        return "Die Daten konnten nicht vollständig gelesen werden";
    return e.Message();
}
