// The rich-text model's types live with the text layout that reads them; editing names them here.
#pragma once

#include "text/model.h"

namespace quarl::edit {
namespace model = text::model;
}  // namespace quarl::edit
