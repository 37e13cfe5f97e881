// CWorkTarget: an object that does one step of its work each time it is called.
#pragma once

class CWorkTarget {
public:
    virtual void DoWork() = 0;

protected:
    ~CWorkTarget() = default;
};
