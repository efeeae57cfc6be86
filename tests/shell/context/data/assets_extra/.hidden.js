window.hiddenToo = true;
