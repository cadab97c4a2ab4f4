/*
 * Hands out one process-wide layout, built on first use.
 */
#include "ecg/data_reader.h"

DataLayout& GetDisplayDataLayout() {
    static DataLayout layout;
    return layout;
}
