#pragma once
// The UTF-8 of a text type from outside the standard library, for Qt-free
// interfaces that take such texts as they are: Utf8Of<T>::Text(t) gives the
// bytes. Only a bridge specialises it (QtText.h for QString), so a Qt-free
// library never converts a toolkit's strings itself.

namespace dodori {

template <class Text>
struct Utf8Of;

}  // namespace dodori
