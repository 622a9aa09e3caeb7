// Test access to an object's reference count, for tests that check who
// holds a reference (messaging's and the board SDK's).
#pragma once

#include "ObjectModel.h"

class CObjectIntfTesting {
public:
    static int ReferenceCount(const ObjectIntf& object) { return object.GetReferenceCount(); }
};
