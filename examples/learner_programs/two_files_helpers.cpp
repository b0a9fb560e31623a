/*
 * Each function returns with its Fred undeleted, held only by a local raw pointer.
 */
#include "two_files_helpers.h"

#include "Fred.h"

void loseOne() {
    Fred* lost = new Fred;
    lost->service();
}

void consume(FredPtr p) {
    Fred* released = p.release();
    released->service();
}
