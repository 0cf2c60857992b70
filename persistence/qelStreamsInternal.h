#pragma once
// Internals shared by the object stream's source files (qelStreams*.cpp), not
// for use outside persistence/.
//
//   qelStreams.cpp          the owning lists (TQelPersistent) and their version bytes
//   qelStreamsReader.cpp    the object stream's reader/writer (TQelWriteReader)
//   qelStreamsParallel.cpp  its reading of a long list's items on several threads
//   qelStreamsRegistry.cpp  class identifiers, the class registry, the unit's start-up and shut-down
//   qelStreamsPool.cpp      the object pool behind TQelPersistent's operator new/delete
//   qelStreamsLog.cpp       the log file

#include "platform/Exceptions.h"
#include "platform/Streams.h"

#include <cstdint>

namespace qelstreams {

// A length read from damaged data that reaches past the end: fail as the
// short read would, but without allocating for it first. What is left is
// consumed, so whatever reads next starts at the end, as after a short read.
inline void checkRemaining(TStream* stream, int64_t count)
{
    if (stream && count > stream->Size() - stream->Position()) {
        stream->Seek(0, TSeekOrigin::soEnd);
        throw EReadError();
    }
}

} // namespace qelstreams
