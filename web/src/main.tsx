import { reads } from './first';
import { createRoot } from 'react-dom/client';
import './styles/index.css';
import { keepMenuToTextFields } from './frame/contextMenu';
import { warmFonts } from './styles/fontWarmup';
import App from './App';

// The first frame waits for the faces and the first reads too.
const start = { fonts: warmFonts(), reads };
keepMenuToTextFields();
createRoot(document.getElementById('root')!).render(<App start={start} />);
