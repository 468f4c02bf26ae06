#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace widgets {

// The window's edge: the core keeps its texts as code page 936 (GBK) bytes, Qt as QString.
std::string toGbk(const QString& text);
QString fromGbk(std::string_view bytes);

}  // namespace widgets
