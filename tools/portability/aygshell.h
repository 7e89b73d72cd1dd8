/* The portability check sees our shell header through this folder, beside the standard headers. */
#include "../../platform/include/aygshell.h"
