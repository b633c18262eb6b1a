#include "restore/restore.h"
