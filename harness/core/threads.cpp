#include "core/threads.h"

#include <pthread.h>

#include <string>

namespace Oculet {

void nameCurrentThread(std::string_view name) {
  const std::string cut(name.substr(0, 15));
  (void)::pthread_setname_np(::pthread_self(), cut.c_str());
}

}  // namespace Oculet
