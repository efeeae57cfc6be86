window.hidden = true;
