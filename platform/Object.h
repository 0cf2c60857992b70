#pragma once
// Root of the platform's class tree: lists of objects hold TObject pointers
// and free them through the virtual destructor.

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};
