#include "platform/Exceptions.h"

#include <cstring>

EListError EListError::IndexOutOfBounds(long long index)
{
    return EListError("List index out of bounds (" + std::to_string(index) + ")");
}

std::string SysErrorMessage(int errorCode)
{
    return std::strerror(errorCode);
}
