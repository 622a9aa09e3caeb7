// Element-traits argument of the collection templates. It carries no
// behaviour: the templates copy, compare and hash their elements themselves.
#pragma once

template <typename T>
class CElementTraits {
};
